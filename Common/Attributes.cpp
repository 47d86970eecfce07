#include "Common/Attributes.h"
#include "Common/BundleSystem.h"
#include "Common/CoreUtils.h"
#include "Common/FileBeingRead.h"
#include "Common/FileStream.h"
#include "Common/FileSystem.h"
#include "Common/Path.h"
#include "Common/TextParser.h"

namespace Qel
{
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
        const std::string target = parser.ReadQuotedString();
        const std::string name = ToLower(parser.ReadIdentifier());
        const std::string value = parser.ReadQuotedString();

        std::string source;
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
    const std::string value = GetAttribute(path, name, std::string());
    if (value.empty())
        return defaultValue;
    return ToLower(value) == "true";
}
} // namespace Qel
