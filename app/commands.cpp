// Commands and menus of the main window, and its caption-less mode.
