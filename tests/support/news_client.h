// The news client as the network tests start it: its settings and server state, and a fixture of the real main window beside a scripted news server.
#ifndef RANVISTA_TEST_NEWS_CLIENT_H
#define RANVISTA_TEST_NEWS_CLIENT_H

#include "support/main_window.h"
#include "support/modal_capture.h"
#include "support/test_server.h"

// The settings and the server state cleared: the ticker horizontal and silent,
// the news server at 127.0.0.1:`port`, no proxy, not registered.
void ResetNewsClient(unsigned short port);

// The main window of the network tests: at a known place, gone without a
// cancel to the server, the receive buffer emptied after it.
MainWindowOptions NewsClientWindow();

// The real main window, a scripted news server it is set to talk to, and
// every box of the thread recorded. The client is reset after the window's
// own settings load, so the settings file cannot change it.
class NewsClientTest : public MainWindowTest<> {
protected:
    explicit NewsClientTest(const MainWindowOptions &options = NewsClientWindow()) : MainWindowTest(options) {}

    void SetUp() override;

    TestServer news;
    ModalCapture capture;
};

#endif
