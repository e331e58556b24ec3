// The owner of a shared precompiled header needs one source of its own to compile.
