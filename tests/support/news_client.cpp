// The news client as the network tests start it.
#include "support/news_client.h"

#include <string.h>

#include "net/channels.h"
#include "settings/settings.h"

void ResetNewsClient(unsigned short port)
{
    // Clearing the whole structure first leaves every setting not assigned below at zero, so the
    // assignments must stay after it.
    memset(&settings, 0, sizeof settings);
    settings.horizontalScroll = 1;
    settings.soundOn = 0;
    lstrcpynA(settings.serverHost, "127.0.0.1", sizeof settings.serverHost);
    settings.serverPort = port;
    memset(&server, 0, sizeof server);
}

MainWindowOptions NewsClientWindow()
{
    MainWindowOptions options;
    options.x = 40;
    options.y = 40;
    options.quietExit = true;
    options.resetReceive = true;
    return options;
}

void NewsClientTest::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
    // Checked before the port is used: without a listener the set-up ends here and the client is
    // not pointed at it.
    ASSERT_TRUE(news.Listening());
    ResetNewsClient(news.Port());
}
