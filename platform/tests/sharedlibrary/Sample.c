/* A library to load in the tests: one export by name, one by number. */
__attribute__((visibility("default"))) int Answer(void) {
    return 42;
}
__attribute__((visibility("default"))) int Ordinal_3(void) {
    return 3;
}
