// The start-up version check (placeholder until it lands).
