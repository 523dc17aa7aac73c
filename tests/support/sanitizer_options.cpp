// The sanitizers' settings, linked into every executable of the sanitizer build. Compiled in, they
// hold whatever environment a test gives the process (the end-to-end tests start the programs
// with an environment of their own); ASAN_OPTIONS and UBSAN_OPTIONS still override them. Each
// fault ends the process, and its report goes to a file of the build's report folder, which the
// test run checks when it ends.

extern "C" const char* __asan_default_options() {
    return "log_path=" KV_SANITIZER_LOG ":halt_on_error=1:detect_leaks=1";
}

extern "C" const char* __ubsan_default_options() {
    return "log_path=" KV_SANITIZER_LOG ":halt_on_error=1:print_stacktrace=1";
}
