// PLACEHOLDER
int main() { return 1; }
