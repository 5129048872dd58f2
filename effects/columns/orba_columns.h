// Dezuvur: equaliser-like columns of light rising above the keyed subject, pulsing on the
// beat, with glow, rim light and an optional volume look. Nine parameters and one body.
#pragma once

#include "framework/fx_base.h"

class ORBA_Columns : public FXBase {
public:
    ORBA_Columns();
    ~ORBA_Columns() override;
};
