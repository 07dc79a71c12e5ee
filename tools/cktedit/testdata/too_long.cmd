long.ckt
