/*
 * Each service call answers -1 and does nothing else, so handles, buffers and texts passed by
 * pointer stay as the caller left them. A caller that looks at an output afterwards sees the value
 * it put there before the call.
 */
#include "data/sys_service.h"

namespace kv {

// PLACEHOLDER bodies so the tree links.
int16_t sys_service(int16_t, SvcArgs&) { return -1; }
int16_t svc_create(char*, int16_t, int16_t*) { return -1; }
int16_t svc_delete(char*) { return -1; }
int16_t svc_open(char*, int16_t, int16_t*) { return -1; }
int16_t svc_close(int16_t) { return -1; }
int16_t svc_read(void*, int32_t, int16_t, int16_t) { return -1; }
int16_t svc_write(const void*, int32_t, int16_t, int16_t) { return -1; }
int16_t svc_lock(int32_t, int16_t, int16_t) { return -1; }
int16_t svc_unlock(int32_t, int16_t, int16_t) { return -1; }
int16_t svc_printer_open(int16_t) { return -1; }
int16_t svc_printer_close() { return -1; }
int16_t svc_terminal() { return -1; }
int16_t svc_print(const void*, int16_t) { return -1; }
int16_t svc_seek(int16_t, int32_t) { return -1; }
int16_t svc_date_time(char*, char*) { return -1; }

}  // namespace kv
