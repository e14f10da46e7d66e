// Launch files, text files and the hand-off to a running copy.
