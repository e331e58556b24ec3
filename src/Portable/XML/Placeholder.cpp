// Replaced as the XML sources arrive.
