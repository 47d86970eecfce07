// Places no other user can change: each directory on the way is the user's
// own (or root's), and no other user may write it, unless its sticky bit
// keeps every entry to its owner. The named objects' folder and the profile's folders
// keep to them, so that another user can neither take a name first nor lead
// a save into a folder of theirs.
#pragma once
#include <string>
#include <vector>

namespace WinApiStandIn
{
// Empty when `path` (links followed) is such a directory; else why not,
// naming the path.
std::string WhyNotPrivateStep(const std::string& path);

// WhyNotPrivateStep of `top`, then of `top`/`steps`[0], `top`/`steps`[0]/
// `steps`[1] ... in turn; the first reason found. With `make`, a missing step
// is made (0700) before it is looked at; without it, the walk ends with no
// reason at the first step that does not exist.
std::string WhyNotPrivateSteps(const std::string& top, const std::vector<std::string>& steps, bool make);

// The walk from the folder `top` down to the directory `directory` below it,
// each step found in any case as the file functions find it (a Windows path,
// '\' or '/'); missing steps end it with no reason.
std::string WhyNotPrivateBelow(const std::string& top, const std::string& directory);
} // namespace WinApiStandIn
