// The customer file (file 1 of the application): the fields of its control record (record 0)
// and of its customer records that the programs use by number. Field numbers are the
// dictionary's, so a buyer's department names its customer by the customer number field too.
#pragma once

#include <cstdint>

namespace kv {

// Fields of the control record.
enum : uint16_t {
    CONTROL_COST_DECIMALS = 5,
    CONTROL_AMOUNT_DECIMALS = 6,
    CONTROL_GL_COMPANY = 108,  // the general-ledger company
    CONTROL_SET_UP = 219,
};

// Fields of a customer record.
enum : uint16_t {
    CUSTOMER_NUMBER = 18,
    CUSTOMER_NAME = 19,
    CUSTOMER_TELEPHONE = 25,
    CUSTOMER_TERRITORY = 26,
    CUSTOMER_FINANCE_CHARGES = 32,
    CUSTOMER_FIRST_CODE = 40,  // fields 40 to 43
    CUSTOMER_BALANCE = 47,
    CUSTOMER_FIRST_BUDGET = 50,
    CUSTOMER_FIRST_OPEN_ITEM = 52,
    CUSTOMER_FIRST_SHIP_TO = 54,
    CUSTOMER_UNAPPLIED_CREDIT = 56,
};

// The decimal places a control record takes when it is first set up (fields 5 and 6).
constexpr uint8_t FIRST_DECIMAL_PLACES = 2;

// Decimal-places settings 1 and 2 from fields 5 and 6 of the control record (record 0) of the
// customer file open on `handle`, for the reports and the maintenance pattern alike; 0 or the
// status of the read (shown by the record operation). A control record not yet set up (a
// company filled by import, say, before the customer master first ran on it) gives the
// settings it will take then, so that a report run first does not print whole amounts.
int16_t read_control_decimals(int16_t handle, uint8_t (&settings)[2]);

}  // namespace kv
