// Horizontal LED ticker: feeds characters into the band and shifts it.
