// Skin kit: filled in by its own work.
