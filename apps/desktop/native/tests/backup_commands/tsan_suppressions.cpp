// The loopback test server is Debian's prebuilt cpp-httplib, compiled without ThreadSanitizer:
// its hand-offs between its own threads are invisible to the sanitizer and show up as races.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
