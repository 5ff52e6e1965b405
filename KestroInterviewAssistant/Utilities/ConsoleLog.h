#pragma once

#include <QString>

// Storage and settings failures are written as single lines to standard
// output ("[DB] ...", "[Settings] ..."), flushed at once so that they stay in
// order with everything else the process prints.
void printLine(const QString &line);
