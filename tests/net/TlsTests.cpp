// TLS placeholder
