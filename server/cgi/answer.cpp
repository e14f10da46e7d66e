// The answers to the client's requests (not yet written: every request is refused).
#include "cgi/answer.h"

std::string Answer(const Query&, Services&, long long) { return "RANVISTA 50\r\nQERR\r\n"; }
