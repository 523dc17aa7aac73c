/*
 * Derives a repeatable customer from an index and a generation and compares customers field by
 * field. Both numbers are mixed into one scrambled value that yields name, city, phone and
 * balance; code, address and region follow from the index alone. A new generation therefore
 * changes the name but keeps the code.
 */
#include <cstdio>
#include <cstring>

#include "bench/customer_store.h"

namespace kv::bench {

namespace {

// A bijective scramble of 32 bits, so that names sort in an order unrelated to the codes.
uint32_t scramble(uint32_t x) {
    // Each shift-xor and each odd multiplication can be undone modulo 2^32, so distinct inputs
    // keep distinct outputs; zero stays zero.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

constexpr const char* CITIES[] = {"Harbourside", "Millbrook", "Eastgate", "Northfield", "Riverton"};
constexpr const char* REGIONS[] = {"NE", "NW", "SE", "SW", "C"};

}  // namespace

Customer sample_customer(int32_t index, int32_t generation) {
    Customer customer;
    const uint32_t mix = scramble(static_cast<uint32_t>(index) * 2654435761U +
                                  static_cast<uint32_t>(generation));
    // Codes have six digits, so the index stays below 999999.
    std::snprintf(customer.code, sizeof customer.code, "%06u",
                  (static_cast<unsigned>(index) + 1U) % 1000000U);
    std::snprintf(customer.name, sizeof customer.name, "%08X Supply Co.", mix);
    std::snprintf(customer.address, sizeof customer.address, "%u Station Road",
                  static_cast<unsigned>(index % 997 + 1));
    std::snprintf(customer.city, sizeof customer.city, "%s", CITIES[mix % 5]);
    std::snprintf(customer.phone, sizeof customer.phone, "555-%07u", mix % 10000000U);
    // The index must not be negative, or the remainder could not select a region. Index 7 gives
    // code 000008 and region SE.
    std::snprintf(customer.region, sizeof customer.region, "%s", REGIONS[index % 5]);
    customer.balance = static_cast<double>(mix % 100000) / 100.0;
    customer.credit_limit = 5000.0;
    return customer;
}

// Balances are compared exactly, so a store must return the same double.
bool same_customer(const Customer& a, const Customer& b) {
    return std::strcmp(a.code, b.code) == 0 && std::strcmp(a.name, b.name) == 0 &&
           std::strcmp(a.address, b.address) == 0 && std::strcmp(a.city, b.city) == 0 &&
           std::strcmp(a.phone, b.phone) == 0 && std::strcmp(a.region, b.region) == 0 &&
           a.balance == b.balance && a.credit_limit == b.credit_limit;
}

}  // namespace kv::bench
