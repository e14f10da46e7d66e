// Vertical page: lays the text out as one tall picture and scrolls it row by row.
