#include "Models/Timestamp.h"

#include <chrono>

qint64 currentTimeMillis()
{
    using namespace std::chrono;
    // duration_cast truncates toward zero, as the stored form requires.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
