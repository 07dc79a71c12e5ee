five.ckt
