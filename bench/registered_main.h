// File: registered_main.h
//
// The main of the benchmark programs whose benchmarks are registered at run
// time (registered_main.cpp): it calls the program's RegisterBenchmarks, then
// runs what the command line selects.
#ifndef COMMONDEF_BENCH_REGISTERED_MAIN_H
#define COMMONDEF_BENCH_REGISTERED_MAIN_H

// Defined by each such program: registers all of its benchmarks.
void RegisterBenchmarks();

#endif  // COMMONDEF_BENCH_REGISTERED_MAIN_H
