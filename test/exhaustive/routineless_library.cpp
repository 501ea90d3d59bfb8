// A library with no routine that needs the math library: the file that
// constructor-replaces-file (hostile_library.cpp) puts in its own place.
extern "C" [[gnu::visibility("default")]] const char scalbf_routineless_library[] = "no routine";
