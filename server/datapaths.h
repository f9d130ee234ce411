#pragma once

#include <QString>

// Where the files that ship with the server are found: beside the installed
// program (<prefix>/share/talvex), else in the source tree of a build that
// was never installed.
namespace DataPaths {

QString demoCatalogue();

} // namespace DataPaths
