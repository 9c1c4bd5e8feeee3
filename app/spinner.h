// The turning indicator shown while the door waits for a key.
#pragma once

#include <cstdint>

extern const char SpinnerChars[4];
void SpinnerInit();
uint8_t WaitKeySpinner(uint8_t delayMs);
