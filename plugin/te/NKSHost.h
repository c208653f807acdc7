#pragma once
// Host hooks of hosts that colour and name keys on their keyboards. The
// processor sends key colours, names and lights through INKSHost and answers
// property requests in notifyNKSPlugin. No Linux host implements them: the
// default host refuses every notification, so the processor stops sending at
// the first one, and nothing ever calls notifyNKSPlugin.

#include <cstddef>
#include <cstdint>

namespace tesk {

class INKSHost {
public:
    virtual ~INKSHost() = default;
    // True when the host took the notification.
    virtual bool notifyNKSHost(uint32_t type, const void* data, size_t size) = 0;
};

// What every host here is: one that does not support the hooks.
class RefusingNKSHost : public INKSHost {
public:
    bool notifyNKSHost(uint32_t, const void*, size_t) override { return false; }
};

namespace nks {
// Notifications to the host (key k in the first byte).
constexpr uint32_t KEY_LIGHT = 0x4B490013;  // {(8k + bit) & 0xFF, bit value}
constexpr uint32_t KEY_COLOUR = 0x4B490014;  // {k, colour index}
constexpr uint32_t KEY_NAME = 0x4B490015;   // {k, name, zero}
constexpr uint32_t KEY_FLAG = 0x4B49001B;   // {k, flag}
constexpr size_t KEY_NAME_BYTES = 130;
// Request kinds of notifyNKSPlugin (upper 16 bits of the type).
constexpr uint32_t READ_VALUE = 0x4E49;
constexpr uint32_t DESCRIBE = 0x4E69;
constexpr uint32_t WRITE_VALUE = 0x6E69;
}  // namespace nks

}  // namespace tesk
