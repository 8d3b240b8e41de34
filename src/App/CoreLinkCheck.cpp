// Links every object of the core libraries without Qt Widgets: if any of them
// starts to depend on widgets, this target no longer links.
int main() { return 0; }
