// kvfix: the start-up order and the program body.
int main() { return 0; }
