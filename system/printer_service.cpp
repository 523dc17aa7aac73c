// The printer services: opening printer n by os type, closing it, and printing bytes. On the
// single-user types (5, 9, 19) a printer is a device opened as its own handle; on the network
// and multi-user types (6, 7, 23) output goes to the standard printer handle, which the capture,
// selection or attach of printer n connects to that printer's device.
#include <cerrno>

#include "base/format.h"
#include "base/os_types.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "platform/os.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr int16_t PARALLEL_PORTS = 3;  // printers 1..3 are LPT1..LPT3, then COM1 and up
constexpr int16_t NETWORK_PRINTERS = 3;

PrinterState state;

bool is_open() { return state.handle != -1; }

// The device name of printer n (1 and up).
void name_device(int16_t printer, char (&device)[sizeof PrinterState::device]) {
    if (printer <= PARALLEL_PORTS) {
        format_to_buffer(device, "LPT%d", printer);
    } else {
        format_to_buffer(device, "COM%d", printer - PARALLEL_PORTS);
    }
}

int16_t open_device_handle() {
    if (state.device[0] == '\0') return RC_BAD_PATH;
    int16_t handle;
    if (os().open_printer(state.device, &handle) < 0) return RC_BAD_PATH;
    state.handle = handle;
    return RC_OK;
}

int16_t open_port(int16_t printer) {
    if (printer == 0) printer = 1;
    name_device(printer, state.device);
    state.index = static_cast<uint8_t>(printer - 1);
    return open_device_handle();
}

// Connects the standard printer handle to `device`: refused as busy when another process holds
// the device, unavailable when it cannot be opened at all.
int16_t attach_standard_printer(const char* device) {
    if (os().attach_printer(device) < 0) {
        return os().last_error.error_class == EBUSY ? RC_PRINTER_BUSY : RC_BAD_PATH;
    }
    state.handle = OS_PRINTER_HANDLE;
    return RC_OK;
}

int16_t attach_port(int16_t printer) {
    char device[sizeof state.device];
    name_device(printer, device);
    return attach_standard_printer(device);
}

int16_t capture_network_printer(int16_t printer) {
    if (printer <= 0) {
        state.index = static_cast<uint8_t>(printer - 1);
        return attach_standard_printer("PRN");
    }
    if (printer > NETWORK_PRINTERS) return RC_BAD_PATH;
    os().detach_printer();  // ends a capture still running
    state.index = static_cast<uint8_t>(printer - 1);
    return attach_port(printer);
}

int16_t select_printer(int16_t printer) {
    format_to_buffer(state.device, "PRN");
    state.index = static_cast<uint8_t>(printer - 1);
    return attach_port(printer > 0 ? printer : 1);
}

int16_t attach_printer(int16_t printer) {
    if (printer == 0) printer = 1;
    state.index = static_cast<uint8_t>(printer - 1);
    return attach_port(printer);
}

}  // namespace

PrinterState& printer_state() { return state; }

int16_t printer_open_service(int16_t printer) {
    state.current = 0;
    if (printer < 0 || printer > ctx.printer_limit) return RC_BAD_PATH;
    if (is_open()) printer_close_service();
    state.current = printer;
    switch (os_type_traits(ctx.os_type).printer) {
        case PrinterMethod::port: return open_port(printer);
        case PrinterMethod::network_capture: return capture_network_printer(printer);
        case PrinterMethod::select: return select_printer(printer);
        case PrinterMethod::attach: return attach_printer(printer);
        case PrinterMethod::held_device: break;
    }
    return open_device_handle();
}

// A printout that did not all reach its device (a write refused, a printer command that failed
// or did not end) is reported as 9 by the write and by the close, never taken for printed.
int16_t printer_close_service() {
    bool lost = state.output_lost;
    if (is_open()) {
        // Every os type gives its handle back, so that no printer open leaks a handle slot.
        const int closed = state.handle == OS_PRINTER_HANDLE ? os().detach_printer()
                                                              : os().close_file(state.handle);
        lost = lost || closed != 0;
    }
    state.handle = -1;
    state.output_lost = false;
    return lost ? RC_BAD_PATH : RC_OK;
}

int16_t print_service(const void* buffer, int16_t length) {
    bool opened_here = !is_open();
    if (opened_here && printer_open_service(0) != RC_OK) return -10;
    if (buffer && length > 0 && os().write(state.handle, buffer, length) != length)
        state.output_lost = true;
    const bool lost = state.output_lost;
    if (opened_here) return printer_close_service();
    return lost ? RC_BAD_PATH : RC_OK;
}

}  // namespace kv
