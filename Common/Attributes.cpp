/*
 * Reads every mounted ".attributes" file into lists of rules kept per lower-case attribute name,
 * and answers lookups by matching rule keys as prefixes of a lowered path without its extension.
 * Load visits the root and then each bundle directory. ParseFile turns each entry into a rule
 * whose key depends on whether the target is "*", a file or a directory. GetAttribute scans a
 * name's list from the end, so later rules win. ReadToken wraps each token read so that an error
 * at the end of the text names a real line.
 */
#include "Common/Attributes.h"
#include "Common/BundleSystem.h"
#include "Common/CoreUtils.h"
#include "Common/Exception.h"
#include "Common/FileBeingRead.h"
#include "Common/FileStream.h"
#include "Common/FileSystem.h"
#include "Common/Path.h"
#include "Common/TextParser.h"
#include <algorithm>

namespace Qel
{
namespace
{
// The tokenizer tells no line for an error it meets at the end of the text
// ("line -1"). Such an error is raised again from where the token began, or
// from the last byte that is not blank when the text ended before one, so
// that it names and quotes the line where the entry breaks off.
template <class Read> auto ReadToken(TextParser& parser, Stream& stream, Read read) -> decltype(read())
{
    parser.SkipWhitespace();
    // The token's start, taken after blanks are skipped, is where a reported error begins its
    // search.
    const int start = stream.GetPosition();
    try
    {
        return read();
    }
    catch (const Exception::Assertion& error)
    {
        static const std::string atEnd = "Syntax error on line -1.\n Error: ";
        const std::string text = error.what();
        // Errors that already name a line pass through unchanged.
        if (text.compare(0, atEnd.size(), atEnd) != 0)
            throw;
        // A token that began at the end of the text starts the search at the last byte; e.g. a
        // size of 100 and a start of 100 give 99.
        int at = std::min(start, stream.GetSize() - 1);
        // Steps back over blanks until a non-blank byte is found, stopping at 0.
        for (unsigned char c; at > 0; --at)
        {
            stream.Seek(at, SEEK_ORIGIN_BEGIN);
            if (stream.ReadByte(c) && c != ' ' && c != '\t' && c != '\r' && c != '\n')
                break;
        }
        stream.Seek(std::max(at, 0), SEEK_ORIGIN_BEGIN);
        // When no quoted line follows, find gives npos and substr keeps the rest of the text, so
        // only the bare message is thrown again from the new position.
        const size_t quote = text.find("\n Line was: ", atEnd.size());
        parser.ThrowSyntaxError(text.substr(atEnd.size(), quote - atEnd.size()));
    }
}
} // namespace

FileAttributes* FileAttributes::GetInstance()
{
    static FileAttributes instance;
    return &instance;
}

void FileAttributes::Load()
{
    rules.clear();
    BundleSystem* bundles = BundleSystem::GetInstance();
    std::vector<std::string> directories;
    bundles->GetDirectoryContents(directories, "", FIND_DIRECTORY, true);
    // The empty string puts the root directory ahead of the bundle directories.
    directories.insert(directories.begin(), std::string());
    for (const std::string& directory : directories)
    {
        // A directory of that name is no attributes file.
        if (bundles->PathExists(ConcatPaths(directory, ".attributes"), FIND_FILE))
            ParseFile(directory);
    }
}

void FileAttributes::ParseFile(const std::string& directory)
{
    BundleSystem* bundles = BundleSystem::GetInstance();
    const std::string path = ConcatPaths(directory, ".attributes");
    FileStream stream(path, OPEN_READ | OPEN_SHARE_READ);
    FileBeingRead reading(path);
    TextParser parser(&stream);
    for (;;)
    {
        parser.SkipWhitespace();
        if (parser.IsEof())
            break;
        const std::string target = ReadToken(parser, stream, [&] { return parser.ReadQuotedString(); });
        // Names are lowered here, so lookups in any case match.
        const std::string name = ToLower(ReadToken(parser, stream, [&] { return parser.ReadIdentifier(); }));
        const std::string value = ReadToken(parser, stream, [&] { return parser.ReadQuotedString(); });

        std::string source;
        // "*" keys the rule on the directory itself, with no trailing slash, so it also covers
        // sibling names that share the prefix.
        if (target == "*")
        {
            source = directory;
        }
        else
        {
            const std::string full = ConcatPaths(directory, target);
            if (bundles->PathExists(full, FIND_FILE))
                source = ExtractPathWithoutExtension(full);
            else if (bundles->PathExists(full, FIND_DIRECTORY))
                source = full + "/";
            else
                continue;
        }
        rules[name].push_back(Rule{ToLower(GetNormalizedPath(source)), value});
    }
}

const std::vector<FileAttributes::Rule>* FileAttributes::GetRules(const std::string& name) const
{
    auto it = rules.find(ToLower(name));
    return it == rules.end() ? nullptr : &it->second;
}

std::string FileAttributes::GetAttribute(const std::string& path, const std::string& name,
                                         const std::string& defaultValue) const
{
    const std::vector<Rule>* list = GetRules(name);
    if (!list)
        return defaultValue;
    const std::string fileKey = ToLower(ExtractPathWithoutExtension(GetNormalizedPath(path)));
    // Scanning backwards makes the last matching rule win; e.g. rules "gfx" and then "gfx/ui/"
    // both match "gfx/ui/a.png" (key "gfx/ui/a"), and the second is returned.
    for (auto rule = list->rbegin(); rule != list->rend(); ++rule)
    {
        if (fileKey.compare(0, rule->key.size(), rule->key) == 0)
            return rule->value;
    }
    return defaultValue;
}

bool FileAttributes::GetBoolAttribute(const std::string& path, const std::string& name,
                                      bool defaultValue) const
{
    // An empty default makes an empty value and a missing rule both fall back to defaultValue.
    const std::string value = GetAttribute(path, name, std::string());
    if (value.empty())
        return defaultValue;
    return ToLower(value) == "true";
}
} // namespace Qel
