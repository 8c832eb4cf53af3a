// Replaced by the logging library's units.
