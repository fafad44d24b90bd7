// The crew's radio mode sent to the outstations again, ahead of anything queued,
// when a radio test or the signal meter ends: an outstation switched off and on
// during the test wakes at its own default power and would otherwise stay there.
// Screens' thread.
#pragma once

#include "app/vex2_app.h"
#include "comms/thread_message.h"
#include "platform/trace.h"

namespace vex2::ui {

inline void QueueNormalRadioMode(CVEX2App& app)
{
    CThreadMessage m = MakeThreadMessage(TM_SET_RADIO_MODE);
    m.RadioMode = app.RadioPower() == RADIO_POWER_LOW ? RADIO_POWER_LOW : RADIO_POWER_HIGH;
    platform::TraceF("radio mode %d restored", m.RadioMode);
    app.Exchange().AddPriorityMessage(m);
}

}  // namespace vex2::ui
