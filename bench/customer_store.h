// What the record benchmark measures on each side: a customer-like record keyed by a unique
// code and by a name that need not be unique, kept by one store behind a table of routines.
// Every routine returns 0 or the store's own failure code; a key that is not there gives 33.
#pragma once

#include <cstdint>
#include <string>

namespace kv::bench {

constexpr int16_t STORE_KEY_NOT_FOUND = 33;

struct Customer {
    char code[7] = {};
    char name[31] = {};
    char address[31] = {};
    char city[21] = {};
    char phone[15] = {};
    char region[5] = {};
    double balance = 0;
    double credit_limit = 0;
};

// Customer `index` (0-based; its code is index + 1 in six digits), with the name of that
// generation: each generation orders the customers differently by name.
Customer sample_customer(int32_t index, int32_t generation);
bool same_customer(const Customer& a, const Customer& b);

struct StoreOptions {
    std::string directory;       // a fresh directory the store may fill
    int32_t capacity = 0;        // the most customers held at once
    std::string synchronous;     // SQLite's synchronous setting
};

// A customer passed to the walk's visitor in key order of the name.
using Visitor = void (*)(const Customer& customer, void* context);

struct CustomerStore {
    const char* name;
    const char* guarantee;  // what one finished write survives, for the output
    int16_t (*open)(const StoreOptions& options);
    void (*close)();
    int16_t (*clear)();  // removes every customer
    int16_t (*add)(const Customer& customer);
    int16_t (*get)(const char* code, Customer* found);
    int16_t (*rename)(const char* code, const char* name);
    int16_t (*remove)(const char* code);
    int16_t (*walk_by_name)(Visitor visit, void* context);
    int16_t (*count)(int32_t* customers);
};

extern const CustomerStore RECORD_LAYER_STORE;
extern const CustomerStore SQLITE_STORE;

}  // namespace kv::bench
