#pragma once

// Carried by every detector. A default switch is enabled with no size
// correction; with all four flags off the detector reports nothing.
struct DetectorSwitch {
    bool enable[4] = {true, true, true, true};
    float offset = 0.f;  // subtracted from the measured size before the table look-ups

    bool anyEnabled() const { return enable[0] || enable[1] || enable[2] || enable[3]; }
};
