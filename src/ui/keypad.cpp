/*
 * Drives the keypad scanner and the power-saving watch from two Qt timers. Each scan asks the
 * scanner for the time to the next one, and key messages come back through PostToActiveWindow to
 * the screen in front. Power-saving requests go either into the message exchange or to an object
 * the caller supplies.
 */
#include "ui/keypad.h"

#include "comms/thread_message_exchange.h"
#include "ui/ui_context.h"

namespace vex2::ui {

void ExchangeDeviceRequests::AddMessage(std::int32_t messageType)
{
    if (m_pExchange)
        m_pExchange->AddMessage(MakeThreadMessage(messageType));
}

void ExchangeDeviceRequests::AddPriorityMessage(std::int32_t messageType)
{
    if (m_pExchange)
        m_pExchange->AddPriorityMessage(MakeThreadMessage(messageType));
}

void ExchangeDeviceRequests::SetPollingEnabled(bool enabled)
{
    if (m_pExchange)
        m_pExchange->SetPollingEnabled(enabled);
}

// m_ExchangeRequests is declared before m_Power, so it is already built when the watch receives
// it; keep that order.
CKeypad::CKeypad(UiContext& ui, platform::IKeyMatrix& matrix, IKeypadOwner& owner, CThreadMessageExchange* exchange,
                 QObject* parent)
    : QObject(parent),
      m_Ui(ui),
      m_Owner(owner),
      m_ExchangeRequests(exchange),
      m_Power(m_ExchangeRequests),
      m_MultiTap(m_Ui.Keypad(), *this)
{
    init(matrix);
}

// The exchange requests get no exchange and do nothing here, since the watch is given the caller's
// `requests`.
CKeypad::CKeypad(UiContext& ui, platform::IKeyMatrix& matrix, IKeypadOwner& owner, IDeviceRequests& requests,
                 PowerSavingState& state, QObject* parent)
    : QObject(parent),
      m_Ui(ui),
      m_Owner(owner),
      m_ExchangeRequests(nullptr),
      m_Power(requests, state),
      m_MultiTap(m_Ui.Keypad(), *this)
{
    init(matrix);
}

void CKeypad::init(platform::IKeyMatrix& matrix)
{
    m_pScanner.reset(new KeypadScanner(matrix, m_MultiTap, m_Ui.Keypad(), *this, m_Power));
    // Single shot, because the period may change with every tick; scan starts it again each time.
    m_ScanTimer.setSingleShot(true);
    m_ScanTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_ScanTimer, &QTimer::timeout, this, &CKeypad::scan);
    m_PowerTimer.setInterval(2000);
    connect(&m_PowerTimer, &QTimer::timeout, this, &CKeypad::two_second_tick);
}

// Members go in reverse order: the timers first, then the scanner, and only then the text entry
// and power watch it was given.
CKeypad::~CKeypad() = default;

void CKeypad::Start()
{
    m_ScanTimer.start(static_cast<int>(m_pScanner->Period()));
    m_PowerTimer.start();
}

void CKeypad::Stop()
{
    m_ScanTimer.stop();
    m_PowerTimer.stop();
}

void CKeypad::PostToActiveWindow(std::uint32_t message)
{
    m_Ui.PostToActive(message);
}

void CKeypad::scan()
{
    const auto period = m_pScanner->Tick();
    // Restart first: the power-key dialog below runs a nested loop in which the
    // keypad must keep working.
    m_ScanTimer.start(static_cast<int>(period));
    if (m_pScanner->TakePowerKeyDialogRequest()) {
        m_Owner.OpenPowerKeyDialog();
        // Told only after the modal dialog has returned; scans keep running inside that dialog
        // until then.
        m_pScanner->PowerKeyDialogClosed();
    }
}

void CKeypad::two_second_tick()
{
    // The owner is asked afresh at each tick, so a changed period counts from the next tick on.
    m_Power.OnTwoSecondTick(m_Owner.BackLightMinutes(), m_Owner.DevicePowerMinutes(), m_Owner.CorrelationInProgress());
}

}  // namespace vex2::ui
