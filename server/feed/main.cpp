// ranvfeed: turns a list of feeds into the channel folder that ranvcgi reads.
int main() { return 2; }
