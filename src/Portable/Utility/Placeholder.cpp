// Replaced as the utility sources arrive.
