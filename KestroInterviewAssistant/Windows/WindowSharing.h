#pragma once

// Whether a window may appear in screenshots and screen sharing.
enum class SharingType {
    none = 0,     // left out of capture
    readOnly = 1, // captured like any window
};
