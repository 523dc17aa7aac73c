// The system's result codes. Every fallible operation returns one; every code other than 0 is
// also the number of the message that explains it.
#pragma once

#include <cstdint>

namespace kv {

enum : int16_t {
    RC_OK = 0,
    RC_NOT_FOUND = 1,       // file or path not found
    RC_EXISTS = 2,          // file already exists
    RC_DISK_FULL = 4,       // no space left on the device
    RC_SHORT = 5,           // fewer bytes transferred than requested
    RC_LOCKED = 6,          // region locked by another process, lock refused, lock table full
    RC_DENIED = 7,          // access denied
    RC_BAD_PATH = 9,        // invalid path; printer number out of range or device unavailable
    RC_PRINTER_BUSY = 10,   // attaching the printer was refused
    RC_UNKNOWN = 11,        // failure not covered by the translation tables
    RC_BAD_HANDLE = 12,     // invalid handle; an index file that should be open is not
    RC_TOO_MANY = 13,       // too many open files
    RC_NOT_A_NUMBER = 21,   // a numeric field's text is not a number
    RC_AUTHORIZATION_REFUSED = 22,    // the company's authorization code was not given
    RC_NO_COMPANY_FOR_TERMINAL = 25,  // the application has no company for this terminal
    RC_OUT_OF_MEMORY = 26,  // the memory arena has no room
    RC_FILE_FULL = 31,      // no free record slot or index node
    RC_INDEX_DAMAGED = 32,  // index marked damaged, or a node number out of range
    RC_KEY_NOT_FOUND = 33,  // key not found
    RC_BAD_RECNO = 34,      // record number not positive
    RC_NO_FIELD = 35,       // field or record layout missing from the dictionary
    RC_NO_LAYOUT = 36,      // no record layout of the requested type
    RC_BAD_REGISTRY_ENTRY = 39,  // a registry entry without a directory for its path number,
                                 // or with a layout that does not fit its record
    RC_BACKED_OUT = 45,     // the user backed out of an entry or a dialogue
    RC_DESCRIPTOR_MISSING = 66,  // the company descriptor file is missing
};

}  // namespace kv
