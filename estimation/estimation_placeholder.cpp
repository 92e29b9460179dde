// Filled by the estimation subsystem.
