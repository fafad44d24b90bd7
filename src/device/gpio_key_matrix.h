// The hand-held's key matrix and power key, read from the processor's GPIO block
// (physical 0x40E00000, one 4 KB page, mapped through /dev/mem). Also reads the
// two lines that give the hardware variant.
//
// Open() fails cleanly (false, with a reason) where the block cannot be mapped:
// on a PC, or without the rights. Used from the keypad timer on the screens'
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "device/key_matrix_source.h"

namespace vex2 {

class GpioKeyMatrix final : public platform::IKeyMatrix {
public:
    static constexpr std::uint64_t GPIO_PHYSICAL_BASE = 0x40E00000;
    static constexpr std::size_t GPIO_BLOCK_SIZE = 4096;
    static constexpr std::size_t GPLR = 0x00;  // pin level
    static constexpr std::size_t GPDR = 0x0C;  // pin direction (1 = output)
    static constexpr std::size_t GPSR = 0x18;  // pin set
    static constexpr std::size_t GPCR = 0x24;  // pin clear

    GpioKeyMatrix() = default;
    ~GpioKeyMatrix() override;
    GpioKeyMatrix(const GpioKeyMatrix&) = delete;
    GpioKeyMatrix& operator=(const GpioKeyMatrix&) = delete;

    // Maps the block from `memDevice`. False with `error` set when it cannot.
    bool Open(const std::string& memDevice = "/dev/mem", std::string* error = nullptr);
    bool IsOpen() const { return m_pRegisters != nullptr; }

    KeyRows ScanRows() override;
    bool PowerKeyPressed() override;
    bool Available() const override { return IsOpen(); }

    // GLOBAL_DEVICE_CONFIG: level of line 23 + 2 x level of line 24 (0..3);
    // logs "VEX/X is-DEVICE_CONFIGn". -1 when the block is not mapped.
    int ReadDeviceConfig();

private:
    std::uint32_t read(std::size_t offset) const;
    void write(std::size_t offset, std::uint32_t value);
    void select_row(std::uint32_t code);

    volatile std::uint32_t* m_pRegisters = nullptr;
    void* m_pMapping = nullptr;
};

}  // namespace vex2
