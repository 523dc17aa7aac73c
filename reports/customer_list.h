// The customer list KVAR09: the customer file as a list (a detail section per customer between
// page headings, totals at the end) or as labels side by side, in the order of one of its four
// indexes, between from/to texts of customer number, name, telephone and territory.
#pragma once

#include <cstdint>

#include "reports/customer_selection.h"

namespace kv {

// What the dialogue of the customer list chooses besides the format and the device.
struct CustomerListChoices {
    CustomerSelection customers;
    char first_name_first[2] = "N";  // "Y": a name "LAST,FIRST" is printed "FIRST LAST"
    int16_t labels_per_customer = 1;
};

// The printout the program makes once its dialogue has chosen: the customers of the choices
// from the customer file and indexes of `files`, on the chosen device with the loaded format, as
// a list or (a format whose section 1 repeats across) as labels. The caller ends the output.
void print_customer_list(const CustomerReportFiles& files, const CustomerListChoices& choices);

// The entry routine of program KVAR09; ends only by chaining to another program.
int16_t KVAR09();

}  // namespace kv
