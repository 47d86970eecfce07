// Qel::FileAttributes: named string attributes that ".attributes" files in
// data directories attach to the files and directories beside them.
//
// Each entry of a ".attributes" file is three tokens of the text syntax:
//     "<target>" <name> "<value>"
// where the target "*" is the file's own directory and any other target a
// file or subdirectory relative to it. A rule's key is the lower-case path
// prefix it covers: a directory as it is for "*" (so "gfx/ui" also covers
// "gfx/ui2"), a subdirectory with a trailing '/', a file without its
// extension (so "a.png" also covers "a_hover.png"). Later rules win:
// deeper directories are read after their parents, and later entries of a
// file after earlier ones.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace Qel
{
class FileAttributes
{
public:
    static FileAttributes* GetInstance();

    // Forgets every rule, then reads every ".attributes" file of the
    // mounted bundles, the root first. A syntax error is the text parser's
    // exception and leaves the rules read so far.
    void Load();

    // The value of the last rule for `name` (any case) whose key is a
    // prefix of the path's key; else defaultValue.
    std::string GetAttribute(const std::string& path, const std::string& name,
                             const std::string& defaultValue) const;
    // True exactly when the value, lowered, is "true"; an empty or missing
    // value gives defaultValue.
    bool GetBoolAttribute(const std::string& path, const std::string& name, bool defaultValue) const;

    struct Rule
    {
        std::string key;
        std::string value;
    };
    // The rules of an attribute name (lower case), in reading order.
    const std::vector<Rule>* GetRules(const std::string& name) const;

private:
    void ParseFile(const std::string& directory);

    std::map<std::string, std::vector<Rule>> rules;
};
} // namespace Qel
