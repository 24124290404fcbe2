// A page's program starts nothing itself: the page calls hs_start once its
// files are loaded (web_main.cpp).
int main() { return 0; }
