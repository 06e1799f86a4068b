#pragma once

#include <exception>

// Process set-up and tear-down of the framework around a program's body. Nothing needs
// setting up here; the calls keep programs written for the framework unchanged.
extern "C" {
int __os_init(int argc, char** argv);
void __os_exit(void);
// Whether the body should run inside an exception handler (always).
int __os_checkException(int& argc, char** argv);
void __os_printException(const char* prog, std::exception& arg);
void __os_printFailure(const char* prog);
}
