// The keypad of the main menu: the scan timer (timer 1, period chosen by the
// scanner), the power-saving timer KB_TMR_ID2 (2 s) and the text entry, wired to
// the screens. Key messages go to the screen in front. Screens' thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "device/key_matrix_source.h"
#include "device/keypad_scanner.h"
#include "device/multi_tap.h"
#include "device/power_saving.h"

namespace vex2 {
class CThreadMessageExchange;
}

namespace vex2::ui {

class UiContext;

// Power saving's requests, into the message exchange (none without one).
class ExchangeDeviceRequests final : public IDeviceRequests {
public:
    explicit ExchangeDeviceRequests(CThreadMessageExchange* exchange) : m_pExchange(exchange) {}
    void AddMessage(std::int32_t messageType) override;
    void AddPriorityMessage(std::int32_t messageType) override;
    void SetPollingEnabled(bool enabled) override;

private:
    CThreadMessageExchange* m_pExchange;
};

// What the keypad asks of the screen that owns it (the main menu), read at every
// 2-second tick and when the power key is pressed.
class IKeypadOwner {
public:
    virtual ~IKeypadOwner() = default;
    // The two power-saving periods in minutes.
    virtual std::uint32_t BackLightMinutes() const = 0;
    virtual std::uint32_t DevicePowerMinutes() const = 0;
    // The device stays on while a correlation runs.
    virtual bool CorrelationInProgress() const = 0;
    // The power-key dialog (modal).
    virtual void OpenPowerKeyDialog() = 0;
};

class CKeypad : public QObject, private IKeypadHost {
    Q_OBJECT
public:
    // `matrix` is read on every scan; `exchange` may be null (no base unit).
    // Keys go to the screen in front in `ui`, text to its keypad text.
    CKeypad(UiContext& ui, platform::IKeyMatrix& matrix, IKeypadOwner& owner, CThreadMessageExchange* exchange,
            QObject* parent = nullptr);
    // Power saving through the instrument's device power (requests shown on the
    // display panel, flags shared with the power-key and charging screens).
    CKeypad(UiContext& ui, platform::IKeyMatrix& matrix, IKeypadOwner& owner, IDeviceRequests& requests, PowerSavingState& state,
            QObject* parent = nullptr);
    ~CKeypad() override;

    // Starts timer 1 (10 ms) and KB_TMR_ID2 (2000 ms).
    void Start();
    void Stop();

    KeypadScanner& Scanner() { return *m_pScanner; }
    PowerSavingWatch& PowerSaving() { return m_Power; }

private:
    void PostToActiveWindow(std::uint32_t message) override;
    void ResetPowerSavingCounters() override { m_Power.ResetCounters(); }
    void init(platform::IKeyMatrix& matrix);
    void scan();
    void two_second_tick();

    UiContext& m_Ui;
    IKeypadOwner& m_Owner;
    ExchangeDeviceRequests m_ExchangeRequests;
    PowerSavingWatch m_Power;
    MultiTap m_MultiTap;
    std::unique_ptr<KeypadScanner> m_pScanner;
    QTimer m_ScanTimer;
    QTimer m_PowerTimer;
};

}  // namespace vex2::ui
