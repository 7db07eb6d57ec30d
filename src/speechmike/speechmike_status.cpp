/*
 * Sends out the flag its caller passes and, separately, works out such a flag from the application
 * state.
 */
#include "speechmike/speechmike_status.h"

#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "speechmike/speechmike_shared.h"

namespace murmaline::speechmike {

void speechmike_status_emitter(lib::AppHandle& app, bool connected)
{
    app.emit_all_badge_main("speechmike_status", OrderedJson(connected));
}

bool speechmike_is_connected(lib::AppState const& state)
{
    if (state.mock_hardware)
        return true;
    // The slot is tested first because it may be empty.
    return state.speechmike && state.speechmike->device();
}

}
