// Drag scrolling with the mouse and the two-line mode.
