#pragma once

// The filter and generator editors' table is registered in one order, but
// its rows live in two libraries (the pattern editors have their own), and
// static objects of different libraries are built in link order. Each row
// is therefore constructed with an initialisation priority from its position
// in the table: after the effects' (1000) and loopers' (1001) rows, before
// every editor registered without one.
#define VL_FILTER_GENERATOR_EDITOR_ROW(position) __attribute__((init_priority(1100 + (position))))
