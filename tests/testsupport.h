#pragma once

#include <QByteArray>
#include <QString>

// Helpers shared by the tests.
namespace TestSupport {

// The tests/ folder of the source tree (fixtures live there).
inline QString sourceDir()
{
    return qEnvironmentVariable("KESTRO_TEST_SOURCE_DIR");
}

} // namespace TestSupport
